# An uncaught user exception: the traceback's last line shows the class
# name and the message; its cause, stored by raise ... from on the native
# part, is printed first.
class StorageError(Exception):
    pass

class DiskFull(StorageError):
    def __init__(self, device, free):
        super().__init__('no room on ' + device)
        self.free = free

def write(device):
    try:
        raise OSError('write failed')
    except OSError as e:
        raise DiskFull(device, 0) from e

try:
    write('sd')
except StorageError as e:
    print(type(e).__name__, e, e.free, type(e.__cause__).__name__)
# expect: DiskFull no room on sd 0 OSError
write('flash')
# expect-stderr: OSError: write failed
# expect-stderr:
# expect-stderr: The above exception was the direct cause of the following exception:
# expect-stderr:
# expect-stderr: Traceback (most recent call last):
# expect-stderr:   File "tests/py/class/uncaught_subclass.py", line 23, in <module>
# expect-stderr:   File "tests/py/class/uncaught_subclass.py", line 16, in write
# expect-stderr: DiskFull: no room on flash
