# add_unit_test(<name> SOURCES ... LIBS ... [GUI] [TIMEOUT s] [ROOT_OK])
# One QtTest executable and its CTest entry. GUI tests run on the offscreen platform.
function(add_unit_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test hv_testsupport ${T_LIBS})
  target_compile_definitions(${name} PRIVATE HV_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
                                             HV_PROGRAM_DIR="${HOSTVIGIL_PROGRAM_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
endfunction()
