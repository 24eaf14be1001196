# Installation: libraries and the plug-in in lib/, vvs and kro-stored in bin/, each library's public
# headers in include/KROPLMxVVS/<library>/, and the package KROPLMxVVS (targets KRO::<library>).
#
# The object modeler looks for plug-ins in the program's ../lib, so lib/ stays the default
# library folder whatever the prefix (GNUInstallDirs would pick lib/<multiarch> for /usr).
if(NOT DEFINED CMAKE_INSTALL_LIBDIR)
  set(CMAKE_INSTALL_LIBDIR lib CACHE PATH
      "Libraries and plug-ins (installed programs look for plug-ins in their ../lib)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# An installed or copied program finds its libraries in its ../lib (libraries find each
# other beside themselves), wherever the tree is moved.
file(RELATIVE_PATH kro_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${kro_bin_to_lib};$ORIGIN")
if(NOT kro_bin_to_lib STREQUAL "../lib")
  message(WARNING "installed programs look for plug-ins in their ../lib, not in "
                  "${CMAKE_INSTALL_LIBDIR}: set KRO_MODULE_PATH when running them")
endif()

set(KRO_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME})

# Installs a library of the package: the shared object and its header set.
function(kro_install_library name)
  install(TARGETS ${name} EXPORT ${PROJECT_NAME}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${PROJECT_NAME}/${name})
endfunction()

# The package files; called once every library is defined.
function(kro_install_package)
  install(EXPORT ${PROJECT_NAME}Targets NAMESPACE KRO:: DESTINATION ${KRO_PACKAGE_DIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${PROJECT_NAME}Config.cmake.in
                                ${PROJECT_BINARY_DIR}/${PROJECT_NAME}Config.cmake
                                INSTALL_DESTINATION ${KRO_PACKAGE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/${PROJECT_NAME}ConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/${PROJECT_NAME}Config.cmake
                ${PROJECT_BINARY_DIR}/${PROJECT_NAME}ConfigVersion.cmake
          DESTINATION ${KRO_PACKAGE_DIR})
endfunction()
