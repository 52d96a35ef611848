# Writes a C++ source that carries the browser application's files inside the executable: web/,
# the two PDF.js modules, and the fonts that web/css/fonts.css names (with their licences).
#
# Each file is pulled in with the assembler's .incbin, so large files (PDF.js, 1.5 MB) cost no
# conversion at build time. GCC and Clang accept it on every ELF system. MSVC has no inline
# assembler: a Windows build with MSVC writes the same list as a resource script instead (one
# "<n> RCDATA "<path>"" line per file, compiled by rc.exe into the executable) and a webfiles
# source that finds each file with FindResource/LoadResource/LockResource and SizeofResource;
# webFiles() and everything behind it stay as they are.
#   embed_web(<output.cpp> <web dir> <node_modules dir>)
function(embed_web out web_dir modules_dir)
  file(GLOB_RECURSE web_files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE "${web_dir}" "${web_dir}/*")
  # Type declarations are read by the type check only, never by the page.
  list(FILTER web_files EXCLUDE REGEX "\\.d\\.ts$")
  list(SORT web_files)
  set(entries "")
  foreach(rel IN LISTS web_files)
    list(APPEND entries "${rel}|${web_dir}/${rel}")
  endforeach()

  # From npm: the PDF.js modules, and each font file fonts.css asks for, found in its package.
  set(vendored "")
  foreach(name pdf.min.mjs pdf.worker.min.mjs)
    list(APPEND vendored "vendor/pdfjs/${name}|${modules_dir}/pdfjs-dist/build/${name}")
  endforeach()
  set(font_packages inter space-grotesk)
  file(STRINGS "${web_dir}/css/fonts.css" font_urls REGEX "url\\(\\.\\./fonts/[^)]+\\)")
  foreach(line IN LISTS font_urls)
    string(REGEX REPLACE ".*url\\(\\.\\./fonts/([^)]+)\\).*" "\\1" name "${line}")
    set(found "${modules_dir}/@fontsource/inter/files/${name}")
    foreach(package IN LISTS font_packages)
      if(name MATCHES "^${package}-")
        set(found "${modules_dir}/@fontsource/${package}/files/${name}")
      endif()
    endforeach()
    list(APPEND vendored "fonts/${name}|${found}")
  endforeach()
  list(APPEND vendored "fonts/OFL-Inter.txt|${modules_dir}/@fontsource/inter/LICENSE"
                       "fonts/OFL-SpaceGrotesk.txt|${modules_dir}/@fontsource/space-grotesk/LICENSE")
  foreach(entry IN LISTS vendored)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 1 abs)
    if(NOT EXISTS "${abs}")
      message(FATAL_ERROR "${abs} is missing: run scripts/setup.sh")
    endif()
    list(APPEND entries "${entry}")
  endforeach()
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${web_dir}/css/fonts.css")

  set(asm "")
  set(table "")
  set(deps "")
  set(i 0)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 rel)
    list(GET parts 1 abs)
    list(APPEND deps "${abs}")
    string(APPEND asm "asm(\".section .rodata\\n.balign 16\\nqd_web_${i}:\\n.incbin \\\"${abs}\\\"\\nqd_web_${i}_end:\\n.byte 0\\n.previous\");\n")
    string(APPEND asm "extern \"C\" const char qd_web_${i}[], qd_web_${i}_end[];\n")
    string(APPEND table "  {\"${rel}\", {qd_web_${i}, static_cast<size_t>(qd_web_${i}_end - qd_web_${i})}},\n")
    math(EXPR i "${i} + 1")
  endforeach()

  set(src "// Generated at build time from web/, PDF.js and the fonts; not committed.\n#include \"net/webfiles.h\"\n\n${asm}\nnamespace {\nconst WebFile files[] = {\n${table}};\n}  // namespace\n\nstd::span<const WebFile> webFiles() { return files; }\n")
  file(WRITE "${out}.new" "${src}")
  file(COPY_FILE "${out}.new" "${out}" ONLY_IF_DIFFERENT)
  file(REMOVE "${out}.new")
  # Source properties count only in the directory whose target compiles the file (host/), so that
  # a changed web file rebuilds the embedded copy.
  set_source_files_properties("${out}" DIRECTORY "${CMAKE_SOURCE_DIR}/host"
                              PROPERTIES GENERATED TRUE OBJECT_DEPENDS "${deps}")
endfunction()
