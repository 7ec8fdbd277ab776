-- Fleet database schema of Kavrel Alerts, part 2 of 5: keys and constraints.

ALTER TABLE ONLY public.auto_table
    ADD CONSTRAINT auto_table_registration_number_key UNIQUE (registration_number);

ALTER TABLE ONLY public.inspection_table
    ADD CONSTRAINT inspection_table_pkey PRIMARY KEY (id_auto, id_inspection);

ALTER TABLE ONLY public.vignette_table
    ADD CONSTRAINT vignette_table_pkey PRIMARY KEY (id_auto, id_vignette);

ALTER TABLE ONLY public.insurance_table
    ADD CONSTRAINT insurance_table_pkey PRIMARY KEY (id_auto, id_insurance);

ALTER TABLE ONLY public.casco_table
    ADD CONSTRAINT casco_table_pkey PRIMARY KEY (id_auto, id_casco);

ALTER TABLE ONLY public.accessory_table
    ADD CONSTRAINT accessory_table_pkey PRIMARY KEY (id_auto, id_accessory);

ALTER TABLE ONLY public.user_table
    ADD CONSTRAINT user_table_pkey PRIMARY KEY (id_user, email);

ALTER TABLE ONLY public.group_table
    ADD CONSTRAINT group_table_pkey PRIMARY KEY (id_group);

ALTER TABLE ONLY public.auto_table
    ADD CONSTRAINT auto_table_id_group_fkey FOREIGN KEY (id_group)
    REFERENCES public.group_table (id_group) ON UPDATE CASCADE ON DELETE CASCADE;

ALTER TABLE ONLY public.user_table
    ADD CONSTRAINT user_table_id_group_fkey FOREIGN KEY (id_group)
    REFERENCES public.group_table (id_group) ON UPDATE CASCADE ON DELETE CASCADE;

ALTER TABLE ONLY public.auto_table
    ADD CONSTRAINT auto_table_pkey PRIMARY KEY (id_auto);

ALTER TABLE ONLY public.accessory_table
    ADD CONSTRAINT accessory_table_id_auto_fkey FOREIGN KEY (id_auto)
    REFERENCES public.auto_table (id_auto) ON UPDATE CASCADE ON DELETE CASCADE;

ALTER TABLE ONLY public.casco_table
    ADD CONSTRAINT casco_table_id_auto_fkey FOREIGN KEY (id_auto)
    REFERENCES public.auto_table (id_auto) ON UPDATE CASCADE ON DELETE CASCADE;

ALTER TABLE ONLY public.inspection_table
    ADD CONSTRAINT inspection_table_id_auto_fkey FOREIGN KEY (id_auto)
    REFERENCES public.auto_table (id_auto) ON UPDATE CASCADE ON DELETE CASCADE;

ALTER TABLE ONLY public.insurance_table
    ADD CONSTRAINT insurance_table_id_auto_fkey FOREIGN KEY (id_auto)
    REFERENCES public.auto_table (id_auto) ON UPDATE CASCADE ON DELETE CASCADE;

ALTER TABLE ONLY public.vignette_table
    ADD CONSTRAINT vignette_table_id_auto_fkey FOREIGN KEY (id_auto)
    REFERENCES public.auto_table (id_auto) ON UPDATE CASCADE ON DELETE CASCADE;
