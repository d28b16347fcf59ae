graph [
  name "seed"
  node [
    id 0
    label "0"
    size 1.5
    flag 1
    rank 3
  ]
  node [
    id 1
    label "1"
    size -2.0
    flag 0
    rank "9223372036854775807"
  ]
  node [
    id 2
    label "x y"
    size 0.0
    flag 1
    rank -1
  ]
  edge [
    source 0
    target 1
    weight 2.5
    kind "a"
  ]
  edge [
    source 1
    target 2
    weight -1.0
    kind "b"
  ]
  edge [
    source 2
    target 2
    weight 0.0
    kind "loop"
  ]
]
