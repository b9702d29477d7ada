# sys.exit with a text: the text goes to stderr and the status is 1.
import sys

print('before')
sys.exit('stopping here')
