# help("modules") lists the built-in modules, sorted, in four columns
# filled top to bottom.
help('modules')
# expect: __main__          gc                msgpack           warnings
# expect: aesio             getpass           rainbowio         zevra
# expect: array             hashlib           random            zlib
# expect: builtins          io                struct
# expect: collections       json              sys
# expect: errno             math              traceback
# expect: Plus any modules on the filesystem
