/// <reference path="../../../web/app/env.d.ts" />
