# The libraries found by pkg-config on Linux are looked up directly when cross-building for
# Windows, where they come from a prefix of static builds (packaging/windows/build-deps).
# Either way the rest of the build sees kobarin::xlsxwriter and kobarin::httplib.
if(WIN32)
  find_path(XLSXWRITER_INCLUDE_DIR xlsxwriter.h REQUIRED)
  find_library(XLSXWRITER_LIBRARY xlsxwriter REQUIRED)
  add_library(kobarin::xlsxwriter INTERFACE IMPORTED)
  target_include_directories(kobarin::xlsxwriter INTERFACE ${XLSXWRITER_INCLUDE_DIR})
  target_link_libraries(kobarin::xlsxwriter INTERFACE ${XLSXWRITER_LIBRARY} ZLIB::ZLIB)

  # cpp-httplib's single header, for the stand-in and the tests' servers.
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  add_library(kobarin::httplib INTERFACE IMPORTED)
  target_include_directories(kobarin::httplib INTERFACE ${HTTPLIB_INCLUDE_DIR})
  target_link_libraries(kobarin::httplib INTERFACE ws2_32 crypt32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET GLOBAL xlsxwriter)
  add_library(kobarin::xlsxwriter ALIAS PkgConfig::XLSXWRITER)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  add_library(kobarin::httplib ALIAS PkgConfig::HTTPLIB)
endif()
