components { id: "sprite" component: "/main/coin.spritec" }
components { id: "co" component: "/main/pickup.collisionobjectc" }
components { id: "script" component: "/main/pickup.scriptc" }
