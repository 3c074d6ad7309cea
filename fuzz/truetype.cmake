qoxc_fuzz(NAME fuzz_truetype SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_truetype.cpp LIBS qoxc_typeraster)
