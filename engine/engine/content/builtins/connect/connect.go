# The Connect screen's game object: the script with the clear colour and the
# help lines, and the GUI with the logo.
components { id: "script" component: "/builtins/connect/connect.scriptc" }
components { id: "gui" component: "/builtins/connect/connect.guic" }
