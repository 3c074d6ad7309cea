# Build helpers shared by every module folder.
#
# qoxc_module(NAME <mod> SOURCES <files...> [DEPS <modules...>] [LIBS <system libs...>])
#   Makes the static library qoxc_<mod>. Modules link each other through DEPS
#   so that a test links only what it exercises; qoxccore gathers them all.
#
# qoxc_test(NAME <test> SOURCES <files...> LIBS <targets...> [THREADED] [WINE_SKIP])
#   One GoogleTest executable registered with CTest. THREADED marks it for the
#   ThreadSanitizer run (label "threaded").

set_property(GLOBAL PROPERTY QOXC_MODULES "")

function(qoxc_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS;LIBS;WIN_LIBS;POSIX_LIBS" ${ARGN})
  set(target qoxc_${M_NAME})
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${QOXC_SRC})
  foreach(dep ${M_DEPS})
    target_link_libraries(${target} PUBLIC qoxc_${dep})
  endforeach()
  target_link_libraries(${target} PUBLIC ${M_LIBS})
  if(WIN32)
    target_link_libraries(${target} PUBLIC ${M_WIN_LIBS})
  else()
    target_link_libraries(${target} PUBLIC ${M_POSIX_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QOXC_MODULES ${target})
endfunction()

# qoxccore: the whole core library as one link target for the programs.
function(qoxc_finish_core_library)
  get_property(mods GLOBAL PROPERTY QOXC_MODULES)
  add_library(qoxccore INTERFACE)
  target_link_libraries(qoxccore INTERFACE ${mods})
endfunction()

function(qoxc_test)
  cmake_parse_arguments(T "THREADED;WINE_SKIP" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock_main)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(WIN32 AND T_WINE_SKIP)
    return()
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(labels unit)
  if(T_THREADED)
    list(APPEND labels threaded)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT 600
    ENVIRONMENT "QOX_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};QOX_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
