# add_unit_test(<name> SOURCES ... LIBS ... [GUI|X11] [TIMEOUT s])
# One QtTest executable and its CTest entry. GUI tests run on the offscreen platform; X11 tests
# start their own Xvfb with openbox (HV_X11_TEST_MAIN) and are skipped where those are missing.
function(add_unit_test name)
  cmake_parse_arguments(T "GUI;X11" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test hv_testsupport ${T_LIBS})
  target_compile_definitions(${name} PRIVATE HV_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
                                             HV_PROGRAM_DIR="${HOSTVIGIL_PROGRAM_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set(environment "LC_ALL=C.UTF-8")
  if(T_GUI)
    list(APPEND environment "QT_QPA_PLATFORM=offscreen")
  endif()
  if(HOSTVIGIL_SANITIZE)
    # intercept_tls_get_addr=0: this compiler's sanitizer runtime takes a thread-local block of a
    # loaded library that happens to start 16 bytes into a page for one with the header of an old
    # C library, reads a start and a length out of the block before it, and the leak check at exit
    # then crashes scanning that range ("Tracer caught signal 11") after every test has passed. The
    # blocks are still found as heap memory that the threads' own TLS points to.
    list(APPEND environment "ASAN_OPTIONS=halt_on_error=1:detect_stack_use_after_return=1:new_delete_type_mismatch=0:intercept_tls_get_addr=0"
         "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
         "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizer/lsan.supp")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${environment}")
  if(T_X11)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
