# warn prints "Category: message" by default and with "always", does
# nothing with "ignore" and raises the category with "error";
# simplefilter refuses other actions, warn refuses other categories.
import warnings


class DeviceWarning(Warning):
    pass


class Quiet(DeviceWarning):
    pass


warnings.warn('low battery')
warnings.warn('sensor missing', DeviceWarning)
warnings.warn(42, Quiet)
# expect: Warning: low battery
# expect: DeviceWarning: sensor missing
# expect: Quiet: 42

for bad in (int, Exception, 5, DeviceWarning('x'), None):
    try:
        warnings.warn('x', bad)
    except TypeError as e:
        print('TypeError', e)
# expect: TypeError category must be a subclass of Warning
# expect: TypeError category must be a subclass of Warning
# expect: TypeError category must be a subclass of Warning
# expect: TypeError category must be a subclass of Warning
# expect: TypeError category must be a subclass of Warning

for action in ('default', 'Error', 'once', ''):
    try:
        warnings.simplefilter(action)
    except ValueError as e:
        print(repr(action), type(e).__name__, e.args)
# expect: 'default' ValueError ()
# expect: 'Error' ValueError ()
# expect: 'once' ValueError ()
# expect: '' ValueError ()

warnings.simplefilter('ignore')
warnings.warn('not shown')
warnings.warn('not shown either', DeviceWarning)
print('ignored')
# expect: ignored

warnings.simplefilter('error')
for cat in (Warning, DeviceWarning, Quiet):
    try:
        warnings.warn('overheat', cat)
    except Warning as e:
        print('raised', type(e).__name__, e.args)
# expect: raised Warning ('overheat',)
# expect: raised DeviceWarning ('overheat',)
# expect: raised Quiet ('overheat',)

warnings.simplefilter('always')
warnings.warn('again')
# expect: Warning: again
