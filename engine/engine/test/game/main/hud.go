components { id: "score" component: "/main/score.labelc" }
components { id: "gui" component: "/main/hud.guic" }
