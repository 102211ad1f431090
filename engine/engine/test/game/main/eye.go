# The camera, a child of the player so that it follows it.
components { id: "camera" component: "/main/eye.camerac" }
components { id: "script" component: "/main/eye.scriptc" }
