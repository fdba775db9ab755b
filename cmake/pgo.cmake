# Profile-guided optimisation with GCC. With QV_PGO, the build first builds
# the libraries instrumented, in a nested build of this project under
# pgo-training/ (QV_PGO_TRAINING_DIR set), runs tools/pgo/train.cpp there,
# and then compiles the BMSSP libraries (queues, engine, variants, the
# multi-source rows) with the profile it wrote. Dijkstra is left out: with
# the profile it measured 9-17% slower.
# Profile files are named after object paths relative to each build's own
# directory, so that the two builds' names agree. Outputs do not change:
# the profile steers inlining, layout and unrolling, never floating-point
# semantics.

if(POLICY CMP0225)
  cmake_policy(SET CMP0225 NEW)
endif()

set(QV_PGO_PROFILE_DIR "${CMAKE_BINARY_DIR}/pgo-profile")

if(QV_PGO_TRAINING_DIR)
  add_compile_options(-fprofile-generate=${QV_PGO_TRAINING_DIR} -fprofile-update=prefer-atomic
                      -fprofile-prefix-path=${CMAKE_BINARY_DIR})
  add_link_options(-fprofile-generate=${QV_PGO_TRAINING_DIR})
elseif(QV_PGO AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(STATUS "QV_PGO needs GCC; building without a profile")
elseif(QV_PGO)
  # Functions the training run never reached keep their usual optimisation;
  # a function whose profile does not match its code (which the same
  # settings in both builds rule out) is warned about and built without it.
  set(QV_PGO_USE_OPTIONS -fprofile-use=${QV_PGO_PROFILE_DIR} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                         -fprofile-partial-training -Wno-missing-profile -Wno-error=coverage-mismatch)
endif()

# Adds the training program to the nested build (and to the test build, so
# that it compiles under its warnings), or the nested build and its run to
# this one, ahead of the libraries that use its profile.
function(qv_pgo_targets)
  if(QV_PGO_TRAINING_DIR OR QV_BUILD_TESTS)
    add_executable(qv_pgo_train tools/pgo/train.cpp)
    target_link_libraries(qv_pgo_train PRIVATE qv_variants qv_multi qv_engine qv_common)
  endif()
  if(NOT QV_PGO_USE_OPTIONS)
    return()
  endif()
  include(ExternalProject)
  set(training_build "${CMAKE_BINARY_DIR}/pgo-training")
  set(trainer "${training_build}/qv_pgo_train")
  # The nested build compiles as this one does, or the profile would not
  # match the code it is used on. Lists travel with "|" between items.
  set(settings -DQV_PGO_TRAINING_DIR:PATH=${QV_PGO_PROFILE_DIR})
  foreach(name CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_RELEASE CMAKE_MAKE_PROGRAM
               CMAKE_PREFIX_PATH CMAKE_TOOLCHAIN_FILE CMAKE_CXX_COMPILER_LAUNCHER QV_NATIVE_ARCH QV_SYSTEM_ALLOCATOR
               QV_FAULT_INJECTION TBB_DIR mimalloc_DIR Boost_DIR QV_BOOST_INCLUDE_DIR)
    if(DEFINED ${name} AND NOT "${${name}}" STREQUAL "")
      string(REPLACE ";" "|" value "${${name}}")
      list(APPEND settings "-D${name}:STRING=${value}")
    endif()
  endforeach()
  ExternalProject_Add(
    qv_pgo_training_build
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${training_build}"
    LIST_SEPARATOR |
    CMAKE_CACHE_ARGS ${settings}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target qv_pgo_train
    BUILD_BYPRODUCTS "${trainer}"
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    # Alone in the console pool: the nested build runs its own jobs.
    USES_TERMINAL_BUILD ON)
  set(stamp "${QV_PGO_PROFILE_DIR}/trained.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${QV_PGO_PROFILE_DIR}"
    COMMAND "${trainer}"
    # Fails if the run wrote no profile (GCOV_PREFIX set, say).
    COMMAND ${CMAKE_COMMAND} -E sha256sum
            "${QV_PGO_PROFILE_DIR}/src#native#CMakeFiles#qv_engine.dir#engine#recursion.cpp.gcda"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS "${trainer}"
    COMMENT "Training run for the profile-guided build"
    VERBATIM)
  add_custom_target(qv_pgo_profile DEPENDS "${stamp}")
  # A new profile rebuilds every object that uses it.
  foreach(target qv_queue qv_engine qv_variants qv_multi)
    target_compile_options(${target} PRIVATE ${QV_PGO_USE_OPTIONS})
    add_dependencies(${target} qv_pgo_profile)
    get_target_property(sources ${target} SOURCES)
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${stamp}")
  endforeach()
endfunction()
