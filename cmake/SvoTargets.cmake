# How every target of ours is built: one set of warning and hardening flags, src/ as the one
# include root of the program's libraries, programs in bin/.

option(SVO_WERROR "Treat warnings as errors" OFF)
option(SVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SVO_FUZZ "Build for libFuzzer (clang): coverage in every target, and the fuzz programs" OFF)

add_library(svo_build_flags INTERFACE)
target_compile_options(svo_build_flags INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wformat=2 -Werror=format-security
    -fstack-protector-strong
    # Fortification needs the optimiser; the -U keeps a compiler's own default from clashing.
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
    $<$<BOOL:${SVO_WERROR}>:-Werror>)
# Full RELRO: the dynamic linker resolves every symbol at start and makes its tables read-only.
target_link_options(svo_build_flags INTERFACE -Wl,-z,relro,-z,now)
# LLVM's linker, where there is one, links the sanitized test programs in a third of the time.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld SVO_HAVE_LLD)
if(SVO_HAVE_LLD)
  target_link_options(svo_build_flags INTERFACE -fuse-ld=lld)
endif()
# Every connection names the object whose lifetime guards it.
target_compile_definitions(svo_build_flags INTERFACE QT_NO_CONTEXTLESS_CONNECT)
if(SVO_SANITIZE)
  target_compile_options(svo_build_flags INTERFACE
      -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(svo_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(SVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SVO_FUZZ needs clang, which brings libFuzzer: use the fuzz preset")
  endif()
  # The libraries report coverage to libFuzzer; only the fuzz programs link its main().
  target_compile_options(svo_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

# The program's own code converts between bytes and text only where it says which encoding.
add_library(svo_source_flags INTERFACE)
target_compile_definitions(svo_source_flags INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)

# A library of the program. Its headers are included by folder: "service/ServerList.h".
function(svo_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
  target_link_libraries(${name} PRIVATE svo_build_flags svo_source_flags)
endfunction()

# A program of ours, built into bin/.
function(svo_add_executable name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE svo_build_flags svo_source_flags)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# Fails the configuration when a target that compiles code does not build with svo_build_flags.
function(svo_check_build_flags directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       AND NOT "svo_build_flags" IN_LIST libraries)
      message(FATAL_ERROR "${target} does not link svo_build_flags")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    svo_check_build_flags(${subdirectory})
  endforeach()
endfunction()

# The program's libraries by layer, lowest first: a library links only libraries of its own layer
# or of layers below it. svo_check_layers fails the configuration when one reaches up.
set(SVO_LAYERS
    "svo_platform svo_platform_linux svo_platform_stdio svo_platform_tcp svo_platform_texts" # the operating system's facilities
    "svo_app" # the log, the settings, the server record, the common text helpers
    "svo_service svo_tunnel svo_proxy svo_firefox_channel svo_firefox svo_latency svo_openvpn svo_firefox_host" # the workers
    "svo_control" # the connection controller and the main window's logic
    "svo_frontend" # what both programs start from
    "svo_ui") # the windows

function(svo_check_layers)
  set(below "")
  foreach(layer IN LISTS SVO_LAYERS)
    string(REPLACE " " ";" members "${layer}")
    set(allowed ${below} ${members})
    foreach(library IN LISTS members)
      get_target_property(linked ${library} LINK_LIBRARIES)
      get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
      foreach(dependency IN LISTS linked interface)
        if(dependency MATCHES "^svo_" AND NOT dependency MATCHES "_flags$"
           AND NOT dependency IN_LIST allowed)
          message(FATAL_ERROR "${library} links ${dependency}, a library of a layer above its own")
        endif()
      endforeach()
    endforeach()
    list(APPEND below ${members})
  endforeach()
endfunction()
