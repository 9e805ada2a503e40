@echo off
rem Setup runs this once the files are in place; it notes when the product
rem was set up. The uninstaller removes the note (UNINSTALLFILES).
echo Complete Example was set up on %DATE% at %TIME%.> "%~dp0firstrun.log"
