# The score line at the top of the window.
components { id: "score" component: "/main/score.labelc" }
