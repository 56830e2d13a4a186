# Warnings and sanitizers for every target of the project, through one interface library.
add_library(stayvant_options INTERFACE)
target_compile_options(stayvant_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wimplicit-fallthrough)
target_compile_definitions(stayvant_options INTERFACE
    QT_NO_KEYWORDS
    QT_NO_CAST_FROM_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_CONTEXTLESS_CONNECT
    QT_DISABLE_DEPRECATED_UP_TO=0x060400)
if(STAYVANT_WERROR)
    target_compile_options(stayvant_options INTERFACE -Werror)
endif()
if(STAYVANT_SANITIZE)
    target_compile_options(stayvant_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(stayvant_options INTERFACE -fsanitize=address,undefined)
endif()
if(STAYVANT_FUZZ)
    target_compile_options(stayvant_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(stayvant_options INTERFACE -fsanitize=address,undefined)
endif()

# stayvant_library(<name> <sources...>): a static library of the project, built with its options.
function(stayvant_library name)
    add_library(${name} STATIC ${ARGN})
    target_link_libraries(${name} PUBLIC stayvant_options)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
