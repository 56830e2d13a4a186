# The fuzz tests of the test build: each target of a fuzz build folder replays its corpus, then
# fuzzes new inputs for ten seconds. scripts/test.sh builds that folder and names it here.
set(STAYVANT_FUZZ_BUILD "" CACHE PATH "The fuzz build folder (scripts/build-fuzz.sh) whose targets the tests run")
if(STAYVANT_FUZZ_BUILD)
    include(${PROJECT_SOURCE_DIR}/fuzz/Targets.cmake)
    foreach(target IN LISTS stayvant_fuzz_targets)
        add_test(NAME fuzz_${target}
                 COMMAND ${PROJECT_SOURCE_DIR}/fuzz/run-target.sh ${STAYVANT_FUZZ_BUILD}/fuzz/${target}
                         ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target} 10
                 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(fuzz_${target} PROPERTIES LABELS fuzz)
    endforeach()
endif()
