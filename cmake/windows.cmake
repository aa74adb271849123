# What the Windows cross build takes from sources, since Debian has no MinGW builds of it.
if(NORVIKA_BUILD_APP)
  message(FATAL_ERROR "the Windows cross build has no Qt: configure with -DNORVIKA_BUILD_APP=OFF")
endif()

enable_language(C)

# SQLite: the amalgamation made from Debian's source package of the Linux build's version
# (scripts/test-windows.sh), compiled with the options Debian's package is built with.
set(NORVIKA_SQLITE_DIR "" CACHE PATH "folder holding sqlite3.c and sqlite3.h")
if(NOT EXISTS "${NORVIKA_SQLITE_DIR}/sqlite3.c")
  message(FATAL_ERROR "NORVIKA_SQLITE_DIR must name a folder with sqlite3.c")
endif()
add_library(norvika_sqlite3 STATIC ${NORVIKA_SQLITE_DIR}/sqlite3.c)
target_include_directories(norvika_sqlite3 SYSTEM PUBLIC ${NORVIKA_SQLITE_DIR})
target_compile_options(norvika_sqlite3 PRIVATE -O2 -fno-strict-aliasing -w)
target_compile_definitions(norvika_sqlite3 PRIVATE
  SQLITE_SECURE_DELETE SQLITE_ENABLE_COLUMN_METADATA
  SQLITE_ENABLE_FTS3 SQLITE_ENABLE_FTS3_PARENTHESIS SQLITE_ENABLE_FTS4 SQLITE_ENABLE_FTS5
  SQLITE_ENABLE_RTREE=1 SQLITE_SOUNDEX=1 SQLITE_ENABLE_UNLOCK_NOTIFY
  SQLITE_OMIT_LOOKASIDE=1 SQLITE_ENABLE_DBSTAT_VTAB SQLITE_ALLOW_ROWID_IN_VIEW
  SQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 SQLITE_ENABLE_LOAD_EXTENSION SQLITE_ENABLE_JSON1
  SQLITE_ENABLE_MATH_FUNCTIONS SQLITE_LIKE_DOESNT_MATCH_BLOBS SQLITE_THREADSAFE=1
  SQLITE_ENABLE_FTS3_TOKENIZER=1 SQLITE_USE_URI=1 SQLITE_MAX_SCHEMA_RETRY=25
  SQLITE_ENABLE_PREUPDATE_HOOK SQLITE_ENABLE_SESSION SQLITE_ENABLE_STMTVTAB
  SQLITE_MAX_VARIABLE_NUMBER=250000 SQLITE_TEMP_STORE=1)
add_library(PkgConfig::SQLITE3 ALIAS norvika_sqlite3)

# nlohmann/json is headers only: Debian's headers, seen alone (not all of /usr/include,
# whose C library headers are Linux's).
set(json_include ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${json_include})
file(CREATE_LINK /usr/include/nlohmann ${json_include}/nlohmann SYMBOLIC)
add_library(norvika_json INTERFACE)
target_include_directories(norvika_json SYSTEM INTERFACE ${json_include})
add_library(nlohmann_json::nlohmann_json ALIAS norvika_json)

# GoogleTest from Debian's sources, built with this toolchain.
if(NORVIKA_BUILD_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  # Tests are listed when ctest runs, under Wine, not while building.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
