@echo off
rem Installs the database server as an automatically started Windows service
rem of the SuperServer kind, watched by its guardian, and starts it.
rem The tools are called without a path: run this script in its own folder.

instreg install -z
if errorlevel 1 goto failed
instsvc install -auto -superserver -guardian -z
if errorlevel 1 goto failed
instsvc start
if errorlevel 1 goto failed
goto :eof

:failed
echo The database server could not be installed.
exit /b 1
