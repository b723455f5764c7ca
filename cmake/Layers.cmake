# Layers: the build enforces which folders the code of each folder may include.
#
# Includes are rooted at the repository ("platform/com/Variant.h"), so a plain include path
# would let any file reach any header. Instead every layer compiles against its own tree,
# build/<tree>/layers/<layer>/, made at configure time of symbolic links to the headers the
# layer may see: its own headers and the public headers of the layers below it. An include
# of a header the layer may not see fails to build with "No such file or directory".
#
# A folder's public headers are the *.h files directly in it; the headers in its subfolders
# (an engine's internal/ or engine/) are seen only by the layer that builds the folder's
# sources, and are not installed.
#
# quorvel_layer(<name>
#   [FOLDERS <folder>...]  folders whose public headers and sources belong to the layer
#   [HEADERS <folder>...]  folders whose public headers alone belong to it (an interface
#                          layer: the folder's sources belong to a layer above)
#   [SOURCES <path>...]    folders whose sources and subfolder headers alone belong to it
#                          (an engine above its interfaces), or single source files
#   [DEPENDS <layer>...]   the layers directly below it (declared before it)
#   [LINK <target>...])    outside libraries its sources use
#
# A folder that does not exist (yet) is skipped; a layer left empty still passes its
# DEPENDS on to the layers above it. A layer with sources or headers becomes the object
# library quorvel_layer_<name>: its sources, and one translation unit that includes every
# header of the layer, so that a header, too, fails to build when it includes against the
# order.

set(QUORVEL_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)
set_property(GLOBAL PROPERTY QUORVEL_LAYERS "")
set_property(GLOBAL PROPERTY QUORVEL_LAYER_PATHS "")

# The headers of a folder: PUBLIC those directly in it, PRIVATE those in its subfolders. The
# glob runs even for a folder that does not exist yet, so that the build configures anew
# once it does.
function(_quorvel_headers out folder which)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  if(which STREQUAL "PRIVATE")
    list(FILTER found INCLUDE REGEX "^${folder}/[^/]+/")
  else()
    list(FILTER found EXCLUDE REGEX "^${folder}/[^/]+/")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The sources of a folder, or a single source file.
function(_quorvel_sources out path)
  if(path MATCHES "[.]cpp$")
    set(found ${CMAKE_SOURCE_DIR}/${path})
  else()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${path}/*.cpp)
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(quorvel_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "FOLDERS;HEADERS;SOURCES;DEPENDS;LINK")
  get_property(layers GLOBAL PROPERTY QUORVEL_LAYERS)
  if(name IN_LIST layers)
    message(FATAL_ERROR "layer ${name} is declared twice")
  endif()

  set(public "")
  set(private "")
  set(sources "")
  foreach(folder IN LISTS L_FOLDERS L_HEADERS)
    _quorvel_headers(found ${folder} PUBLIC)
    list(APPEND public ${found})
  endforeach()
  foreach(path IN LISTS L_FOLDERS L_SOURCES)
    if(NOT path MATCHES "[.]cpp$")
      _quorvel_headers(found ${path} PRIVATE)
      list(APPEND private ${found})
    endif()
    _quorvel_sources(found ${path})
    list(APPEND sources ${found})
  endforeach()

  # Everything below: the layers named and everything below them.
  set(below "")
  foreach(dep IN LISTS L_DEPENDS)
    if(NOT dep IN_LIST layers)
      message(FATAL_ERROR "layer ${name} depends on ${dep}, which is not declared below it")
    endif()
    get_property(dep_below GLOBAL PROPERTY QUORVEL_LAYER_${dep}_BELOW)
    list(APPEND below ${dep} ${dep_below})
  endforeach()
  list(REMOVE_DUPLICATES below)
  set(visible ${public} ${private})
  foreach(dep IN LISTS below)
    get_property(dep_public GLOBAL PROPERTY QUORVEL_LAYER_${dep}_PUBLIC)
    list(APPEND visible ${dep_public})
  endforeach()

  # The tree, made anew so that a header moved or removed is gone from it too.
  set(tree ${QUORVEL_LAYER_ROOT}/${name})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  foreach(header IN LISTS visible)
    get_filename_component(dir ${tree}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${header} ${tree}/${header} SYMBOLIC)
  endforeach()

  set_property(GLOBAL APPEND PROPERTY QUORVEL_LAYERS ${name})
  set_property(GLOBAL APPEND PROPERTY QUORVEL_LAYER_PATHS ${L_FOLDERS} ${L_HEADERS} ${L_SOURCES})
  set_property(GLOBAL PROPERTY QUORVEL_LAYER_${name}_PUBLIC ${public})
  set_property(GLOBAL PROPERTY QUORVEL_LAYER_${name}_PRIVATE ${private})
  set_property(GLOBAL PROPERTY QUORVEL_LAYER_${name}_BELOW ${below})
  set_property(GLOBAL PROPERTY QUORVEL_LAYER_${name}_TREE ${tree})

  set(own ${public} ${private})
  if(NOT sources AND NOT own)
    return()
  endif()
  set(checks "")
  if(own)
    set(content "// Every header of the layer ${name}, compiled against what the layer may see.\n")
    foreach(header IN LISTS own)
      string(APPEND content "#include \"${header}\"\n")
    endforeach()
    set(checks ${QUORVEL_LAYER_ROOT}/checks/${name}.cpp)
    file(CONFIGURE OUTPUT ${checks} CONTENT "${content}" @ONLY)
  endif()
  add_library(quorvel_layer_${name} OBJECT ${sources} ${checks})
  target_include_directories(quorvel_layer_${name} PRIVATE ${tree})
  # Only what QUORVEL_API marks leaves the shared libraries (platform/com/Export.h).
  set_target_properties(quorvel_layer_${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(L_LINK)
    target_link_libraries(quorvel_layer_${name} PRIVATE ${L_LINK})
  endif()
  quorvel_warnings(quorvel_layer_${name})
  set_property(GLOBAL PROPERTY QUORVEL_LAYER_${name}_TARGET quorvel_layer_${name})
  set_property(GLOBAL PROPERTY QUORVEL_LAYER_${name}_LINK ${L_LINK})
endfunction()

# quorvel_layers_cover(<folder>): every folder and source file directly in <folder> belongs
# to a layer, so that nothing new there is left out of the build unnoticed.
function(quorvel_layers_cover folder)
  get_property(paths GLOBAL PROPERTY QUORVEL_LAYER_PATHS)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
       ${CMAKE_SOURCE_DIR}/${folder}/*)
  foreach(entry IN LISTS entries)
    if((IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${entry} OR entry MATCHES "[.](cpp|h)$") AND NOT entry IN_LIST paths)
      message(FATAL_ERROR "${entry} belongs to no layer: give it a quorvel_layer line in CMakeLists.txt")
    endif()
  endforeach()
endfunction()

# quorvel_layer_tree(<var> <layer>): the include tree of a layer.
function(quorvel_layer_tree var name)
  get_property(tree GLOBAL PROPERTY QUORVEL_LAYER_${name}_TREE)
  set(${var} ${tree} PARENT_SCOPE)
endfunction()

# The layers named and everything below them, each once.
function(_quorvel_layer_closure var)
  set(all "")
  foreach(name IN LISTS ARGN)
    get_property(below GLOBAL PROPERTY QUORVEL_LAYER_${name}_BELOW)
    list(APPEND all ${name} ${below})
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(${var} ${all} PARENT_SCOPE)
endfunction()

# quorvel_layer_parts(<objects-var> <links-var> <layer>...): the object files and the outside
# libraries of the layers named and of everything below them.
function(quorvel_layer_parts objects_var links_var)
  _quorvel_layer_closure(all ${ARGN})
  set(objects "")
  set(links "")
  foreach(name IN LISTS all)
    get_property(target GLOBAL PROPERTY QUORVEL_LAYER_${name}_TARGET)
    if(target)
      list(APPEND objects $<TARGET_OBJECTS:${target}>)
      get_property(link GLOBAL PROPERTY QUORVEL_LAYER_${name}_LINK)
      list(APPEND links ${link})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${objects_var} ${objects} PARENT_SCOPE)
  set(${links_var} ${links} PARENT_SCOPE)
endfunction()

# quorvel_layer_compile_options(<layer> <option>...): compile options for the objects of
# the layer named and of everything below it (those that go into one shared library).
function(quorvel_layer_compile_options layer)
  _quorvel_layer_closure(all ${layer})
  foreach(name IN LISTS all)
    get_property(target GLOBAL PROPERTY QUORVEL_LAYER_${name}_TARGET)
    if(target)
      target_compile_options(${target} PRIVATE ${ARGN})
    endif()
  endforeach()
endfunction()

# quorvel_layer_headers(<var> <layer>...): the public headers of the layers named and of
# everything below them, as paths from the repository.
function(quorvel_layer_headers var)
  _quorvel_layer_closure(all ${ARGN})
  set(headers "")
  foreach(name IN LISTS all)
    get_property(public GLOBAL PROPERTY QUORVEL_LAYER_${name}_PUBLIC)
    list(APPEND headers ${public})
  endforeach()
  set(${var} ${headers} PARENT_SCOPE)
endfunction()

# quorvel_layer_tests(): for every layer and every layer it may not see, a test that a
# translation unit of the one including a header of the other fails to compile because
# the header is not there; and for every layer above one with internal headers, that those
# stay out of its reach. (That each header compiles in its own layer, the layer's header
# unit shows in the build.)
function(quorvel_layer_tests)
  get_property(layers GLOBAL PROPERTY QUORVEL_LAYERS)
  set(probes ${QUORVEL_LAYER_ROOT}/probes)
  foreach(low IN LISTS layers)
    get_property(target GLOBAL PROPERTY QUORVEL_LAYER_${low}_TARGET)
    if(NOT target)
      continue()
    endif()
    get_property(below GLOBAL PROPERTY QUORVEL_LAYER_${low}_BELOW)
    get_property(tree GLOBAL PROPERTY QUORVEL_LAYER_${low}_TREE)
    foreach(high IN LISTS layers)
      if(high STREQUAL low)
        continue()
      endif()
      get_property(public GLOBAL PROPERTY QUORVEL_LAYER_${high}_PUBLIC)
      get_property(private GLOBAL PROPERTY QUORVEL_LAYER_${high}_PRIVATE)
      if(high IN_LIST below)
        set(reach ${private})
        set(test layering.${low}_cannot_include_${high}_internal)
      else()
        set(reach ${public} ${private})
        set(test layering.${low}_cannot_include_${high})
      endif()
      if(NOT reach)
        continue()
      endif()
      list(GET reach 0 header)
      set(unit ${probes}/${low}_includes_${high}.cpp)
      file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n" @ONLY)
      add_test(NAME ${test}
        COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -I${tree} ${unit})
      # GCC: "<header>: No such file or directory"; Clang: "'<header>' file not found".
      string(REGEX REPLACE "([.+])" "[\\1]" pattern "${header}")
      set_tests_properties(${test} PROPERTIES ENVIRONMENT LC_ALL=C
        PASS_REGULAR_EXPRESSION "${pattern}(: No such file or directory|' file not found)")
    endforeach()
  endforeach()
endfunction()
