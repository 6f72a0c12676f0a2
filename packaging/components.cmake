# Read by cpack for each package it writes: the components of the package,
# from CPACK_LISTHOP_DEB_COMPONENTS or CPACK_LISTHOP_RPM_COMPONENTS.
set(CPACK_INSTALL_CMAKE_PROJECTS)
foreach(component IN LISTS CPACK_LISTHOP_${CPACK_GENERATOR}_COMPONENTS)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_LISTHOP_BINARY_DIR}" listhop ${component} /)
endforeach()
