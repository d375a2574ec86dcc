# Outside libraries, all from Debian packages (scripts/bootstrap installs
# them). Each part of the build looks only for what it uses: the client
# library alone needs libcurl, OpenSSL (its HTTPS trust store), libpng and
# nlohmann-json.

find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

if(KIV_BUILD_PORTAL)
  find_package(SQLite3 REQUIRED)
  find_package(fmt REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(PQXX REQUIRED IMPORTED_TARGET libpqxx)
  # libpq itself: raw reads use its COPY calls, which libpqxx offers as text only.
  pkg_check_modules(PQ REQUIRED IMPORTED_TARGET libpq)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(KIV_BUILD_PORTAL OR KIV_BUILD_TOOLS)
  find_package(CLI11 CONFIG REQUIRED)
endif()
if(KIV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(KIV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
