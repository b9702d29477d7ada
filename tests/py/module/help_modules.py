# help("modules") lists the built-in modules, sorted, in four columns
# filled top to bottom.
help('modules')
# expect: __main__          gc                msgpack           traceback
# expect: array             getpass           rainbowio         warnings
# expect: builtins          io                random            zevra
# expect: collections       json              struct            zlib
# expect: errno             math              sys
# expect: Plus any modules on the filesystem
