# quolla_add_windows_resources(<target>)
# Gives a Windows program the resources described under "windows" in config/app.json: the version
# block, the icon group and the manifest. The resource script is written at configure time from
# that file (re-run when it changes), so the values live in one place.
set(QUOLLA_APP_JSON ${CMAKE_SOURCE_DIR}/config/app.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUOLLA_APP_JSON})
file(READ ${QUOLLA_APP_JSON} quolla_app_json)

macro(quolla_json_get variable)
  string(JSON ${variable} GET "${quolla_app_json}" ${ARGN})
endmacro()

quolla_json_get(quolla_block windows versionBlock)
set(quolla_strings "")
string(JSON quolla_string_count LENGTH "${quolla_block}" strings)
math(EXPR quolla_last "${quolla_string_count} - 1")
foreach(index RANGE ${quolla_last})
  string(JSON quolla_key MEMBER "${quolla_block}" strings ${index})
  string(JSON quolla_value GET "${quolla_block}" strings ${quolla_key})
  string(APPEND quolla_strings "      VALUE \"${quolla_key}\", \"${quolla_value}\"\n")
endforeach()
foreach(field fileVersion productVersion)
  string(JSON quolla_${field} GET "${quolla_block}" ${field})
  string(REPLACE "." "," quolla_${field} "${quolla_${field}}")
endforeach()
foreach(field flagsMask flags fileOs fileType fileSubtype stringTable)
  string(JSON quolla_${field} GET "${quolla_block}" ${field})
endforeach()
string(JSON quolla_translation_language GET "${quolla_block}" translation language)
string(JSON quolla_translation_code_page GET "${quolla_block}" translation codePage)
quolla_json_get(quolla_language windows language)
quolla_json_get(quolla_icon_id windows iconGroup id)
quolla_json_get(quolla_icon_file windows iconGroup file)
quolla_json_get(quolla_manifest_id windows manifest id)
quolla_json_get(quolla_assembly_version windows manifest assemblyVersion)
foreach(field name version type processorArchitecture language publicKeyToken)
  quolla_json_get(quolla_dependency_${field} windows manifest dependency ${field})
endforeach()

set(QUOLLA_RESOURCES_DIR ${CMAKE_BINARY_DIR}/resources)
file(WRITE ${QUOLLA_RESOURCES_DIR}/quolla.manifest
"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>
<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"${quolla_assembly_version}\">
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type=\"${quolla_dependency_type}\" name=\"${quolla_dependency_name}\" version=\"${quolla_dependency_version}\" processorArchitecture=\"${quolla_dependency_processorArchitecture}\" publicKeyToken=\"${quolla_dependency_publicKeyToken}\" language=\"${quolla_dependency_language}\"/>
    </dependentAssembly>
  </dependency>
</assembly>
")
math(EXPR quolla_primary_language "${quolla_language} & 1023")
math(EXPR quolla_sub_language "${quolla_language} >> 10")
file(WRITE ${QUOLLA_RESOURCES_DIR}/quolla.rc
"// Written by the build from config/app.json.
#include <winresrc.h>

LANGUAGE ${quolla_primary_language}, ${quolla_sub_language}

${quolla_icon_id} ICON \"${CMAKE_SOURCE_DIR}/${quolla_icon_file}\"

${quolla_manifest_id} RT_MANIFEST \"${QUOLLA_RESOURCES_DIR}/quolla.manifest\"

VS_VERSION_INFO VERSIONINFO
  FILEVERSION ${quolla_fileVersion}
  PRODUCTVERSION ${quolla_productVersion}
  FILEFLAGSMASK ${quolla_flagsMask}
  FILEFLAGS ${quolla_flags}
  FILEOS ${quolla_fileOs}
  FILETYPE ${quolla_fileType}
  FILESUBTYPE ${quolla_fileSubtype}
BEGIN
  BLOCK \"StringFileInfo\"
  BEGIN
    BLOCK \"${quolla_stringTable}\"
    BEGIN
${quolla_strings}    END
  END
  BLOCK \"VarFileInfo\"
  BEGIN
    VALUE \"Translation\", ${quolla_translation_language}, ${quolla_translation_code_page}
  END
END
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${quolla_icon_file})

function(quolla_add_windows_resources target)
  target_sources(${target} PRIVATE ${QUOLLA_RESOURCES_DIR}/quolla.rc)
endfunction()
