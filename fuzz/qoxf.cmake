qoxc_fuzz(NAME fuzz_qoxf SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_qoxf.cpp LIBS qoxc_typeraster)
