Creator "igraph version 0.10.2 Thu Dec 17 16:30:07 2026"
Version 1
graph
[
  directed 1
  node
  [
    id 0
    name "v0"
  ]
  node
  [
    id 1
    name "v1"
  ]
  node
  [
    id 2
    name "v2"
  ]
  node
  [
    id 3
    name "v3"
  ]
  node
  [
    id 4
    name "v4"
  ]
  edge
  [
    source 0
    target 1
    weight 0.5
  ]
  edge
  [
    source 1
    target 2
    weight 1
  ]
  edge
  [
    source 2
    target 3
    weight 2
  ]
  edge
  [
    source 3
    target 4
    weight 3.25
  ]
  edge
  [
    source 4
    target 0
    weight -4
  ]
]
