# One target per reader. Import kinds share one source: the file name the
# input is written under, and for manifest-driven kinds the folder whose
# other files are placed beside it.
set(_import_deps orbel_import orbel_store orbel_core)
set(_gen ${PROJECT_SOURCE_DIR}/tests/data/gen)
orbel_fuzz_target(json DEPS orbel_core)
orbel_fuzz_target(manifest DEPS orbel_store)
orbel_fuzz_target(graphml SOURCE targets/import.cpp DEPS ${_import_deps}
  DEFINES ORBEL_FUZZ_KIND=GraphMl ORBEL_FUZZ_FILE="graph.graphml")
orbel_fuzz_target(gexf SOURCE targets/import.cpp DEPS ${_import_deps}
  DEFINES ORBEL_FUZZ_KIND=Gexf ORBEL_FUZZ_FILE="graph.gexf")
orbel_fuzz_target(gml SOURCE targets/import.cpp DEPS ${_import_deps}
  DEFINES ORBEL_FUZZ_KIND=Gml ORBEL_FUZZ_FILE="graph.gml")
orbel_fuzz_target(pajek SOURCE targets/import.cpp DEPS ${_import_deps}
  DEFINES ORBEL_FUZZ_KIND=Pajek ORBEL_FUZZ_FILE="graph.net")
orbel_fuzz_target(edge_list SOURCE targets/import.cpp DEPS ${_import_deps}
  DEFINES ORBEL_FUZZ_KIND=EdgeList ORBEL_FUZZ_FILE="edges.txt")
orbel_fuzz_target(node_link SOURCE targets/import.cpp DEPS ${_import_deps}
  DEFINES ORBEL_FUZZ_NODE_LINK ORBEL_FUZZ_FILE="graph.json")
orbel_fuzz_target(table_set SOURCE targets/import.cpp DEPS ${_import_deps}
  DEFINES ORBEL_FUZZ_TABLE_SET ORBEL_FUZZ_FILE="graph.json" ORBEL_FUZZ_NEIGHBOURS="${_gen}/ten-csv")
orbel_fuzz_target(jsonl SOURCE targets/import.cpp DEPS ${_import_deps}
  DEFINES ORBEL_FUZZ_FILE="edges.jsonl" ORBEL_FUZZ_MANIFEST="graph.json" ORBEL_FUZZ_NEIGHBOURS="${_gen}/ten-jsonl")
orbel_fuzz_target(edge_list_sniff DEPS orbel_import)
orbel_fuzz_target(arrow_ipc SOURCE targets/columnar.cpp DEPS orbel_store)
orbel_fuzz_target(parquet SOURCE targets/columnar.cpp DEPS orbel_import DEFINES ORBEL_FUZZ_PARQUET)
orbel_fuzz_target(saved_view DEPS orbel_viewmodel)
orbel_fuzz_target(control_frame DEPS orbel_control_api)
orbel_fuzz_target(script DEPS orbel_script)
orbel_fuzz_target(composition DEPS orbel_compose)
orbel_fuzz_target(csv_records DEPS orbel_core)
# The block and piece readers at the default sizes against pieces of a few
# bytes, every import kind a file's content names and a CSV edge table.
orbel_fuzz_target(import_pieces DEPS ${_import_deps})
# The HNSW index dump the similarity search loads.
orbel_fuzz_target(hnsw_dump DEPS orbel_core)
# A bundle's layout slot and active.json, file by file.
orbel_fuzz_target(layout_slot DEPS orbel_store)
# Files handed to orbel-graph, through the command that reads them.
orbel_fuzz_target(import_positions SOURCE targets/cli_file.cpp DEPS orbel_cli DEFINES ORBEL_FUZZ_IMPORT_POSITIONS)
orbel_fuzz_target(preview SOURCE targets/cli_file.cpp DEPS orbel_cli
  DEFINES ORBEL_FUZZ_PREVIEW ORBEL_FUZZ_FILE="input.txt")
orbel_fuzz_target(view_file SOURCE targets/cli_file.cpp DEPS orbel_cli DEFINES ORBEL_FUZZ_VIEW)
orbel_fuzz_target(result_store SOURCE targets/cli_file.cpp DEPS orbel_cli DEFINES ORBEL_FUZZ_RESULT_STORE)
# Compressed input: its seeds are gzip files, so that mutation reaches the
# inflater and what it gives the readers.
orbel_fuzz_target(edge_list_gzip SOURCE targets/import.cpp DEPS ${_import_deps}
  DEFINES ORBEL_FUZZ_KIND=EdgeList ORBEL_FUZZ_FILE="edges.txt.gz")
orbel_fuzz_target(preview_gzip SOURCE targets/cli_file.cpp DEPS orbel_cli
  DEFINES ORBEL_FUZZ_PREVIEW ORBEL_FUZZ_FILE="input.csv.gz")
# The window's preferences file.
orbel_fuzz_target(prefs DEPS orbel_app)
# A bundle's stored embedding, through the similar-node search.
orbel_fuzz_target(embedding_store DEPS orbel_analysis)
# The control service's journal line, kept-artifact record and cursor body.
orbel_fuzz_target(control_journal DEPS orbel_control_api)
# An access profile stored in the agent folder.
orbel_fuzz_target(profile DEPS orbel_control_api)
# A preset file of the user's presets folder, filled in.
orbel_fuzz_target(preset DEPS orbel_script)
