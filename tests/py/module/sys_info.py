# What sys tells about this system; the firmware's version and build date
# are build settings, so only their shape is checked.
import sys

print(sys.version.startswith('3.4.0; Tamarlin '), ' on ' in sys.version)
print(sys.version_info, sys.version_info[0])
impl = sys.implementation
print(impl.name, impl._machine, impl._zvc)
print(type(impl.version) is tuple, len(impl.version), impl[0] is impl.name)
print(sys.version.split('; Tamarlin ')[1].split(' on ')[0] == '%d.%d.%d' % impl.version)
print(repr(impl).startswith("implementation(name='tamarlin', version=("))
print(sys.platform, sys.byteorder)
print(sys.maxsize, type(sys.maxsize) is int, sys.maxsize + 1, -sys.maxsize - 1)
# expect: True True
# expect: (3, 4, 0) 3
# expect: tamarlin DA14695 Development Kit USB with da14695 774
# expect: True 3 True
# expect: True
# expect: True
# expect: Zephyr little
# expect: 2147483647 True 2147483648 -2147483648

# The constant texts hash and compare like texts built at run time.
copy = ''.join(list(sys.version))
print(copy == sys.version, hash(copy) == hash(sys.version), {copy: 'found'}[sys.version])
machine = ''.join(list(impl._machine))
print({impl._machine: 1}[machine], machine in {impl._machine})
# expect: True True found
# expect: 1 True

# A fresh run: no arguments, the path holds the current directory, and no
# module is cached (built-in modules never are).
print(sys.argv, sys.path, sys.modules)
# expect: [] [''] {}

# usys is another name of sys.
import usys
print(usys is sys, sys.modules)
# expect: True {}

# sys.path is writable; the rest of sys is not.
sys.path.append('/lib')
print(sys.path)
sys.path = ['/x']
print(sys.path, usys.path)
for name in ['version', 'modules', 'nosuch']:
    try:
        setattr(sys, name, 1)
    except AttributeError as e:
        print(e)
try:
    del sys.path
except AttributeError as e:
    print(e)
print(sys.path)
# expect: ['', '/lib']
# expect: ['/x'] ['/x']
# expect: can't set attribute 'version'
# expect: can't set attribute 'modules'
# expect: can't set attribute 'nosuch'
# expect: can't set attribute 'path'
# expect: ['/x']

# sys.exit(None) carries None.
try:
    sys.exit(None)
except SystemExit as e:
    print(e.args)
# expect: (None,)
