components { id: "sprite" component: "/main/player.spritec" }
components { id: "co" component: "/main/player.collisionobjectc" }
components { id: "pickup" component: "/main/pickup.soundc" }
components { id: "sparkle" component: "/main/sparkle.particlefxc" }
components { id: "script" component: "/main/player.scriptc" }
