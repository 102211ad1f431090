# The player: a sprite to show and a script to move it. Components are
# addressed as "#id" from the object's own script (msg.post("#sprite", ...)).
components { id: "sprite" component: "/main/player.spritec" }
components { id: "script" component: "/main/player.scriptc" }
