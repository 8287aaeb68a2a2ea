# What `cmake --install` puts in place: the libraries with a CMake package
# (find_package(tavfi): tavfi::tavfi, tavfi::tavfi_static) and a pkg-config
# file, the headers, the tool and its manual page, and the Python module.
include(CMakePackageConfigHelpers)

set(TAVFI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavfi)
set(TAVFI_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS tavfi tavfi_static EXPORT tavfiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TAVFI_BUILD_TOOL)
  install(TARGETS tavfi_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tavfi DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/man/tavfi.1)
  install(FILES ${PROJECT_SOURCE_DIR}/man/tavfi.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT tavfiTargets NAMESPACE tavfi:: DESTINATION ${TAVFI_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tavfiConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tavfiConfig.cmake INSTALL_DESTINATION ${TAVFI_CMAKE_DIR})
# 0.x releases may change the ABI: a 0.x request takes only the same minor.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(TAVFI_COMPATIBILITY SameMinorVersion)
else()
  set(TAVFI_COMPATIBILITY SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tavfiConfigVersion.cmake
  COMPATIBILITY ${TAVFI_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/tavfiConfig.cmake ${PROJECT_BINARY_DIR}/tavfiConfigVersion.cmake
  DESTINATION ${TAVFI_CMAKE_DIR})

# tavfi.pc finds its prefix from where it lies, so that an installation
# moved elsewhere (or made with --prefix) stays right.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TAVFI_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(TAVFI_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(TAVFI_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH TAVFI_PC_UP /r/${TAVFI_PKGCONFIG_DIR} /r)
  string(REGEX REPLACE "/$" "" TAVFI_PC_UP "${TAVFI_PC_UP}")
  set(TAVFI_PC_PREFIX "\${pcfiledir}/${TAVFI_PC_UP}")
  set(TAVFI_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(TAVFI_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(TAVFI_PC_LIBS_PRIVATE "")
foreach(lib ${TAVFI_PRIVATE_LIBS} ${TAVFI_CXX_RUNTIME})
  string(APPEND TAVFI_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
string(STRIP "${TAVFI_PC_LIBS_PRIVATE}" TAVFI_PC_LIBS_PRIVATE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavfi.pc.in ${PROJECT_BINARY_DIR}/tavfi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tavfi.pc DESTINATION ${TAVFI_PKGCONFIG_DIR})

# The Python module, into the prefix's site directory: the first folder
# PREFIX/lib... on the path of the Python that CMake finds, or of Debian's
# /usr/bin/python3 (/usr/local/lib/python3.X/dist-packages for /usr/local);
# else lib/python3.X/site-packages (or dist-packages, as that Python names
# them). Its library.txt says where the shared library was installed
# (relative to the module's folder, or absolute).
find_package(Python3 COMPONENTS Interpreter)
if(NOT TAVFI_PYTHON_SITEDIR)
  set(TAVFI_PYTHON_DEFAULT_SITEDIR "")
  foreach(py ${Python3_EXECUTABLE} /usr/bin/python3)
    if(TAVFI_PYTHON_DEFAULT_SITEDIR OR NOT EXISTS ${py})
      continue()
    endif()
    execute_process(COMMAND ${py} -c [=[
import os, sys
prefix = os.path.realpath(sys.argv[1])
for d in sys.path:
    rel = os.path.relpath(os.path.realpath(d), prefix)
    if d.endswith(("site-packages", "dist-packages")) and rel.startswith("lib"):
        print(rel)
        break
]=] ${CMAKE_INSTALL_PREFIX}
      OUTPUT_VARIABLE TAVFI_PYTHON_DEFAULT_SITEDIR OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endforeach()
  if(NOT TAVFI_PYTHON_DEFAULT_SITEDIR AND Python3_Interpreter_FOUND)
    execute_process(COMMAND ${Python3_EXECUTABLE} -c
      "import os, sys, sysconfig; print('lib/python%d.%d/%s' % (sys.version_info[0], sys.version_info[1], os.path.basename(sysconfig.get_path('purelib'))))"
      OUTPUT_VARIABLE TAVFI_PYTHON_DEFAULT_SITEDIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT TAVFI_PYTHON_DEFAULT_SITEDIR)
    set(TAVFI_PYTHON_DEFAULT_SITEDIR lib/python3/site-packages)
  endif()
  set(TAVFI_PYTHON_SITEDIR ${TAVFI_PYTHON_DEFAULT_SITEDIR} CACHE STRING
    "Where cmake --install puts the Python module (relative to the prefix, or absolute)")
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/tavfi DESTINATION ${TAVFI_PYTHON_SITEDIR}
  PATTERN __pycache__ EXCLUDE PATTERN library.txt EXCLUDE)
set(TAVFI_LIBRARY_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}tavfi${CMAKE_SHARED_LIBRARY_SUFFIX}.${TAVFI_SOVERSION})
if(IS_ABSOLUTE "${TAVFI_PYTHON_SITEDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TAVFI_PYTHON_LIBRARY "${CMAKE_INSTALL_FULL_LIBDIR}/${TAVFI_LIBRARY_FILE}")
else()
  file(RELATIVE_PATH TAVFI_PYTHON_LIBRARY /r/${TAVFI_PYTHON_SITEDIR}/tavfi
    /r/${CMAKE_INSTALL_LIBDIR}/${TAVFI_LIBRARY_FILE})
endif()
file(WRITE ${PROJECT_BINARY_DIR}/python/library.txt "${TAVFI_PYTHON_LIBRARY}\n")
install(FILES ${PROJECT_BINARY_DIR}/python/library.txt DESTINATION ${TAVFI_PYTHON_SITEDIR}/tavfi)
