components { id: "script" component: "/main/game.scriptc" }
components { id: "pickups" component: "/main/pickup.factoryc" }
components { id: "level2" component: "/main/level2.collectionproxyc" }
