# The floor: one row of solid tiles, the collision shape made from the grid.
components { id: "grid" component: "/main/level.tilegridc" }
components { id: "co" component: "/main/level.collisionobjectc" }
