# Builds the template database EMPTY.DAT from schema.sql with isql-fb, sweeps
# it and sets its page cache with gfix.
#   cmake -DISQL=<isql-fb> -DGFIX=<gfix> -DSCHEMA=<schema.sql> -DWORK=<folder> -DOUTPUT=<EMPTY.DAT>
#         -P make_empty_database.cmake
# The engine runs embedded with a lock folder of its own; the database is
# made under a temporary name and renamed only when the script ran through,
# so a failed build never leaves a half-made template behind.
foreach(var ISQL GFIX SCHEMA WORK OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_empty_database: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/lock")
set(ENV{FIREBIRD_LOCK} "${WORK}/lock")
set(ENV{FIREBIRD_TMP} "${WORK}/lock")
unset(ENV{ISC_USER})
unset(ENV{ISC_PASSWORD})

set(database "${WORK}/EMPTY.DAT.part")
file(READ "${SCHEMA}" schema)
file(WRITE "${WORK}/create.sql"
  "SET SQL DIALECT 3;\n"
  "CREATE DATABASE '${database}' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;\n"
  "${schema}")

execute_process(
  COMMAND "${ISQL}" -q -bail -user SYSDBA -i "${WORK}/create.sql"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${database}")
  file(REMOVE "${database}")
  message(FATAL_ERROR "isql-fb could not build the empty database:\n${output}")
endif()

# The schema's statements leave old versions of the engine's own records
# (security classes rewritten by later grants). Swept here, every database
# made from the template starts without them, so no program's engine has
# them to clean up, and a program killed while it would have done so leaves
# no page whose marks disagree with its table's for gfix to warn of.
execute_process(
  COMMAND "${GFIX}" -sweep -user SYSDBA "${database}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE "${database}")
  message(FATAL_ERROR "gfix could not sweep the empty database:\n${output}")
endif()

# Every database made from the template keeps 8,192 pages (64 MB) in the
# engine's cache instead of the engine's 2,048: the patient table carries
# many sort indexes, and with the smaller cache a database copy spends most
# of its time writing index pages out and reading them back.
execute_process(
  COMMAND "${GFIX}" -buffers 8192 -user SYSDBA "${database}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE "${database}")
  message(FATAL_ERROR "gfix could not set the page cache of the empty database:\n${output}")
endif()

# The engine makes its files for its owner and group only; the template is
# read by every user of the station.
file(CHMOD "${database}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(RENAME "${database}" "${OUTPUT}")
file(REMOVE_RECURSE "${WORK}")
