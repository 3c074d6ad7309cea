qoxc_fuzz(NAME fuzz_transform SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_transform.cpp LIBS qoxc_typeraster)
