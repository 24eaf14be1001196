# A library of the package (a host library or the plug-in), in two targets:
#   <name>Objects  its sources, compiled once, every symbol hidden unless marked;
#   <name>         the shared library made of those objects, installed with its headers.
# Tests of a library's internal classes link the same objects (tests/CMakeLists.txt).
# Each library has one export macro, <NAME>_EXPORT from the generated <name>_export.h,
# installed with its headers; it marks the classes and functions of HEADER_DIR.
# DEPENDS: what the headers of HEADER_DIR include (PUBLIC); PRIVATE_DEPENDS: what only the
# sources use.
include(GenerateExportHeader)

function(kro_library name)
  cmake_parse_arguments(ARG "" "HEADER_DIR;SOURCE_DIR" "DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${ARG_HEADER_DIR}/*.h)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}/include)
  set(export_header ${generated}/${name}_export.h)

  add_library(${name}Objects OBJECT ${sources})
  set_target_properties(${name}Objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # What CMake defines for a shared library's own sources: the export header's "building
  # this library" branch.
  target_compile_definitions(${name}Objects PRIVATE ${name}_EXPORTS)
  target_include_directories(${name}Objects PUBLIC ${ARG_HEADER_DIR} ${generated})
  target_link_libraries(${name}Objects PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})

  add_library(${name} SHARED)
  generate_export_header(${name} EXPORT_FILE_NAME ${export_header})
  target_sources(${name} PUBLIC FILE_SET HEADERS BASE_DIRS ${ARG_HEADER_DIR} ${generated}
                 FILES ${headers} ${export_header})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${name}Objects)
  kro_install_library(${name})
endfunction()
