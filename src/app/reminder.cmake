# The due-task reminder: plain C++ over the store, so its tests also run in the
# sanitized build without Qt.
add_library(norvika_reminder STATIC ${PROJECT_SOURCE_DIR}/src/app/reminder.cpp
                                     ${PROJECT_SOURCE_DIR}/src/app/reminder_reads.cpp)
target_include_directories(norvika_reminder PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(norvika_reminder PUBLIC norvika_store norvika_commands
                                              nlohmann_json::nlohmann_json)
