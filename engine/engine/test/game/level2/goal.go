components { id: "done" component: "/level2/done.soundc" }
components { id: "script" component: "/level2/goal.scriptc" }
