qoxc_fuzz(NAME fuzz_options SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_options.cpp LIBS qoxc_application)
