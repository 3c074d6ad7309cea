qoxc_fuzz(NAME fuzz_path SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_path.cpp LIBS qoxc_typeraster)
