# The Connect screen's game object.
components { id: "script" component: "/builtins/connect/connect.scriptc" }
