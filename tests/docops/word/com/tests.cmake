# The COM backend's test program, against the fake Word: its sources and
# libraries, for the Windows build (CMakeLists.txt here) and for the MinGW
# cross build run under Wine (wine/CMakeLists.txt); the fake Word's sources
# also for its server (server/).
set(quorvel_fake_word_sources
    ${CMAKE_CURRENT_LIST_DIR}/fake_word.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_word_dispatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_word_recording.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_word_application.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_word_document.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_word_ranges.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_word_find.cpp)
set(quorvel_com_test_sources
    ${quorvel_fake_word_sources}
    ${CMAKE_CURRENT_LIST_DIR}/fake_word_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/job_calls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/failures_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/handles_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bound_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/real_word_test.cpp)
set(quorvel_com_test_libs quorvel_engine quorvel_runs)
