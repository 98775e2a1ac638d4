# Packs every file below WEB_ROOT into the executable: writes OUTPUT_DIR/embedded_files_data.S
# (one .incbin per file) and OUTPUT_DIR/embedded_files_table.cpp (paths and sizes). Run with
# cmake -P at every build; the outputs change only when the files do.

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${WEB_ROOT}" "${WEB_ROOT}/*")
list(SORT files)

set(assembly "// Generated from ${WEB_ROOT}.\n")
set(table "// Generated from ${WEB_ROOT}.\n#include \"shell/embedded_files.h\"\n\n")
set(entries "")
set(index 0)
foreach(relative IN LISTS files)
  set(absolute "${WEB_ROOT}/${relative}")
  file(TIMESTAMP "${absolute}" stamp "%s" UTC)
  file(SIZE "${absolute}" size)
  string(REPLACE "\\" "\\\\" quoted "${absolute}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" path "/${relative}")
  string(REPLACE "\"" "\\\"" path "${path}")
  string(APPEND assembly
    "// ${relative}: ${size} bytes, modified ${stamp}\n"
    "  .section .rodata.vellora_embedded,\"a\"\n"
    "  .balign 16\n"
    "  .global vellora_embedded_${index}\n"
    "  .global vellora_embedded_${index}_end\n"
    "vellora_embedded_${index}:\n"
    "  .incbin \"${quoted}\"\n"
    "vellora_embedded_${index}_end:\n")
  string(APPEND table
    "extern \"C\" const char vellora_embedded_${index}[];\n"
    "extern \"C\" const char vellora_embedded_${index}_end[];\n")
  string(APPEND entries
    "    {\"${path}\", {vellora_embedded_${index}, static_cast<std::size_t>(vellora_embedded_${index}_end - vellora_embedded_${index})}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND assembly "  .section .note.GNU-stack,\"\",@progbits\n")

string(APPEND table "\nnamespace vellora::shell {\n\nstd::span<const EmbeddedFile> embeddedFiles() {\n")
if(index EQUAL 0)
  string(APPEND table "  return {};\n")
else()
  string(APPEND table "  static const EmbeddedFile kFiles[] = {\n${entries}  };\n  return kFiles;\n")
endif()
string(APPEND table "}\n\n}  // namespace vellora::shell\n")

function(write_if_changed name content)
  file(WRITE "${OUTPUT_DIR}/${name}.new" "${content}")
  file(COPY_FILE "${OUTPUT_DIR}/${name}.new" "${OUTPUT_DIR}/${name}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT_DIR}/${name}.new")
endfunction()

write_if_changed(embedded_files_data.S "${assembly}")
write_if_changed(embedded_files_table.cpp "${table}")
