# Start-up time and idle memory of the `tovanel` program, measured by
# running it; needs the program and the development service it starts.
if(TARGET tovanel AND TARGET tovanel-service)
  add_executable(desktop_startup_bench startup_bench.cc ${CMAKE_SOURCE_DIR}/tests/desktop/app/program_run.cc)
  set_target_properties(desktop_startup_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(desktop_startup_bench PRIVATE tovanel_node tovanel_json)
  target_compile_definitions(desktop_startup_bench PRIVATE TOVANEL_PROGRAM="$<TARGET_FILE:tovanel>")
  add_dependencies(desktop_startup_bench tovanel tovanel-service)
endif()
