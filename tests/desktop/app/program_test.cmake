# The process-level test of the `tovanel` program. It needs the program and
# the development service it starts from its own directory.
if(TARGET tovanel AND TARGET tovanel-service)
  tovanel_test(desktop_program_test
    SOURCES program_test.cc program_run.cc
    DEPS tovanel_desktop_app tovanel_node tovanel_json)
  target_compile_definitions(desktop_program_test PRIVATE TOVANEL_PROGRAM="$<TARGET_FILE:tovanel>")
  add_dependencies(desktop_program_test tovanel tovanel-service)
endif()
