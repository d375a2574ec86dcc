# cmake --install: the public headers, kivclient with its CMake package
# (KivClient::kivclient) and pkg-config file, and the kiv and kiv-portal
# programs when they are built.
include(CMakePackageConfigHelpers)

set(KIV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KivClient)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kiv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kivclient EXPORT KivClientTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT KivClientTargets NAMESPACE KivClient:: DESTINATION ${KIV_CMAKE_DIR})

# A static kivclient leaves its own dependencies to whoever links it.
if(BUILD_SHARED_LIBS)
  set(KIV_FIND_DEPENDENCIES "")
else()
  set(KIV_FIND_DEPENDENCIES
      "find_dependency(Threads)\nfind_dependency(CURL)\nfind_dependency(OpenSSL)\nfind_dependency(PNG)")
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KivClientConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/KivClientConfig.cmake
                              INSTALL_DESTINATION ${KIV_CMAKE_DIR})
# 0.x releases are compatible only within their minor version (as the SONAME).
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(kiv_compatibility SameMinorVersion)
else()
  set(kiv_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KivClientConfigVersion.cmake
                                 COMPATIBILITY ${kiv_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/KivClientConfig.cmake
              ${PROJECT_BINARY_DIR}/KivClientConfigVersion.cmake DESTINATION ${KIV_CMAKE_DIR})

# kivclient.pc finds the prefix from its own place, so the installed tree may
# be moved (and cmake --install --prefix works).
file(RELATIVE_PATH KIV_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KIV_PC_PREFIX "${KIV_PC_PREFIX}")
# A static kivclient is linked with the libraries it calls, so they follow it
# in Libs and plain pkg-config --libs links it; their packages are
# Requires.private, so that pkg-config --static also gives what they need in
# turn, for a program linked statically as a whole.
if(BUILD_SHARED_LIBS)
  set(KIV_PC_LIBS "")
  set(KIV_PC_PRIVATE "")
else()
  set(KIV_PC_LIBS " -lcurl -lssl -lcrypto -lpng -pthread")
  set(KIV_PC_PRIVATE "Requires.private: libcurl openssl libpng")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kivclient.pc.in ${PROJECT_BINARY_DIR}/kivclient.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kivclient.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

foreach(program kiv kiv-portal)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
