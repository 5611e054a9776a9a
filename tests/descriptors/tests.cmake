# The library's descriptors beside a host's standard streams: a host program
# started with its streams closed, and the rule for the library's own opens.
if(NOT WIN32)
  add_executable(descriptor_host descriptors/descriptor_host.cpp)
  target_link_libraries(descriptor_host PRIVATE tarvel)
  tarvel_add_test(test_descriptors SOURCES descriptors/descriptors_test.cpp)
  target_compile_definitions(test_descriptors PRIVATE TARVEL_DESCRIPTOR_HOST="$<TARGET_FILE:descriptor_host>")
  add_dependencies(test_descriptors descriptor_host)
endif()
