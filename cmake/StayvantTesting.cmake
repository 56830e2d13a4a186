# stayvant_test(<name> [QT] [GUI] LABEL <unit|integration|e2e> SOURCES <files...> LIBS <targets...>
#               [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value...>])
# One GoogleTest executable registered as one CTest test carrying its label. QT gives the test a
# QCoreApplication (GUI: a QApplication on the offscreen platform) so event loops, timers and
# queued calls work.
function(stayvant_test name)
    cmake_parse_arguments(T "QT;GUI" "LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    if(NOT T_LABEL)
        set(T_LABEL unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    target_link_libraries(${name} PRIVATE ${T_LIBS} stayvant_test_support GTest::gtest GTest::gmock)
    if(T_GUI)
        target_link_libraries(${name} PRIVATE stayvant_test_main_gui)
    elseif(T_QT)
        target_link_libraries(${name} PRIVATE stayvant_test_main_qt)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        LABELS ${T_LABEL}
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;STAYVANT_SOURCE_DIR=${PROJECT_SOURCE_DIR};STAYVANT_BINARY_DIR=${PROJECT_BINARY_DIR};${T_ENVIRONMENT}")
endfunction()

# The Release program (scripts/package.sh builds it) the desktop tests that run the application
# also run against; none when empty.
set(STAYVANT_RELEASE_PROGRAM "" CACHE FILEPATH "The Release build's Stayvant program for a second run of the application's desktop tests")

# stayvant_desktop_test(<name> SCRIPT <file.py> [TIMEOUT <seconds>] [APPLICATION])
# A Python test on a private real desktop (tests/support/desktop.py: its own X server, window
# manager and buses, so it runs beside the others), registered with the label e2e. APPLICATION: it
# runs the application, of which one copy runs at a time; with STAYVANT_RELEASE_PROGRAM it is
# registered a second time as <name>Release (labels e2e and release) against that program.
function(stayvant_desktop_test name)
    cmake_parse_arguments(T "APPLICATION" "SCRIPT;TIMEOUT" "" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    # Debian's python: pyatspi and dbus-python are not importable from another one.
    set(command /usr/bin/python3 -B -W ignore::DeprecationWarning -W ignore::ImportWarning ${CMAKE_CURRENT_SOURCE_DIR}/${T_SCRIPT})
    set(environment "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/support;STAYVANT_SOURCE_DIR=${PROJECT_SOURCE_DIR};STAYVANT_BINARY_DIR=${PROJECT_BINARY_DIR}")
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${environment}")
    if(T_APPLICATION)
        # One after another, and first: together they take longer than the rest of the tests on
        # two cores, so the other tests fill the remaining processor around them.
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK stayvant-application COST 2000)
        if(STAYVANT_RELEASE_PROGRAM)
            add_test(NAME ${name}Release COMMAND ${command})
            set_tests_properties(${name}Release PROPERTIES
                LABELS "e2e;release"
                TIMEOUT ${T_TIMEOUT}
                RESOURCE_LOCK stayvant-application
                COST 2000
                ENVIRONMENT "${environment};STAYVANT_PROGRAM=${STAYVANT_RELEASE_PROGRAM};STAYVANT_SCREENSHOTS=${PROJECT_BINARY_DIR}/screenshots/release")
        endif()
    endif()
endfunction()
